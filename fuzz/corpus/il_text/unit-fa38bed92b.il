il_ps_2_0
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_output_generic o0
dcl_indexed_temp_array x0[200]
dcl_literal l0, 3, 0, 1, 2
dcl_literal l1, 0x3f000000, 0x3f000000, 0x3f000000, 0x3f000000
ftoi r2, v0
iand r2, r2, l0.x
mov x0[r2.x], v1
iadd r4, r2, l0.z
iand r4, r4, l0.x
mov x0[r4.x], v0
mov r0, v0
mov r1, l0.y
whileloop
  breakc_relop(ge) r1.x, l0.w
  iadd r3, r2, r1
  iand r3, r3, l0.x
  mad r0, r0, l1, x0[r3.x]
  iadd r1, r1, l0.z
endloop
mov o0, r0
end

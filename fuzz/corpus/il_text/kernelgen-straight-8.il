il_ps_2_0
; generated kernel: form straight, 8 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
add r0, cb0[1].yzwx, v3
add r1, r0.zwxy, v3.wxyz_neg(rgba)
mul r2, r1_neg(rgba), v3
min r3, r2, v3.yxwz
min r4, r3, v3.yxwz
min r5, r4, v2
min r6, r5_neg(rgba), r0
add r7, r6_neg(rgba), r6.zwxy
mov o0, r4
mov o1, r5
mov o2, r6
mov o3, r7
end

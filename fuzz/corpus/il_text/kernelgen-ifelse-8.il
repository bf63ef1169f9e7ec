il_ps_2_0
; generated kernel: form ifelse, 8 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
cmp_relop(lt) r0, cb0[1], v0.wxyz, v3.yzwx_neg(rgba)
mul r1, r0, v1.yxwz
mul r2, r1_neg(rgba), v3_neg(rgba)
cmp_relop(ge) r3, r2, v2, r2.wxyz
min r4, r3.yxwz_neg(rgba), r1.zwxy
add r5, r4, cb0[0].wxyz
min r6, r5_neg(rgba), v3.wxyz
cmp_relop(lt) r7, r6.yxwz_neg(rgba), r6.wxyz, r2.zwxy
mov o0, r4
mov o1, r5
mov o2, r6
mov o3, r7
end

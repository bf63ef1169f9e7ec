il_ps_2_0
; generated kernel: form loop, 8 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
dcl_literal l0, 0.0, 1.0, 3.0, 0.0
mad r0, cb0[1].wzyx, v3_neg(rgba), v2
add r1, r0, r0
add r2, r1.wxyz, v0
add r3, r2.yzwx, r1.wzyx_neg(rgba)
max r4, r3.wzyx, r2.zwxy_neg(rgba)
min r5, r4.yzwx, r2.yzwx
min r6, r5.wzyx, r0.yxwz_neg(rgba)
mul r7, r6, v3
mov o0, r4
mov o1, r5
mov o2, r6
mov o3, r7
end

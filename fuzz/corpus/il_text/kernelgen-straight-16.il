il_ps_2_0
; generated kernel: form straight, 16 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
max r0, cb0[1].wxyz_neg(rgba), v0.yzwx
max r1, r0.yxwz, v2.wxyz_neg(rgba)
min r2, r1, r1
min r3, r2.yzwx, v0_neg(rgba)
add r4, r3.zwxy, r1.wzyx
add r5, r4, r0.wxyz
add r6, r5, r3.yzwx
add r7, r6.yzwx_neg(rgba), cb0[0].wzyx
mad r8, r7, r1, r6.yzwx
max r9, r8.wxyz, r7_neg(rgba)
add r10, r9.yxwz_neg(rgba), r4.wzyx
mad r11, r10.wxyz, r1.zwxy, v2.yxwz
mul r12, r11.wzyx, r8.wzyx
cmp_relop(le) r13, r12.wxyz, v2.wxyz, r11
add r14, r13.yzwx_neg(rgba), v0
mul r15, r14, cb0[1].zwxy_neg(rgba)
mov o0, r12
mov o1, r13
mov o2, r14
mov o3, r15
end

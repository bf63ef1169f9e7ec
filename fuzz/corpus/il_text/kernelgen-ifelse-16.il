il_ps_2_0
; generated kernel: form ifelse, 16 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
mad r0, cb0[1].yzwx, v0.yxwz_neg(rgba), v3.yxwz
cmp_relop(ge) r1, r0, v3.wxyz, r0.zwxy_neg(rgba)
max r2, r1.yxwz, r0.zwxy
max r3, r2, v2
add r4, r3_neg(rgba), r0
min r5, r4, v3.yzwx_neg(rgba)
mul r6, r5.wxyz, v2.wxyz_neg(rgba)
mul r7, r6.wxyz, cb0[1].yzwx
min r8, r7.wzyx, v0.wzyx
max r9, r8.zwxy_neg(rgba), r4.wzyx
add r10, r9.wzyx, r4.yzwx
mad r11, r10, cb0[0], r4.zwxy
mad r12, r11.zwxy, v2.wzyx, cb0[0].wzyx
max r13, r12.zwxy, r3.wzyx_neg(rgba)
max r14, r13, r8.zwxy_neg(rgba)
add r15, r14.yzwx_neg(rgba), v3_neg(rgba)
mov o0, r12
mov o1, r13
mov o2, r14
mov o3, r15
end

il_ps_2_0
; generated kernel: form loop, 16 arithmetic instructions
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
mad r0, cb0[1], cb0[1].yxwz, v0.yzwx
cmp_relop(gt) r1, r0, v3.yxwz_neg(rgba), r0.zwxy
min r2, r1.wzyx_neg(rgba), v2.yxwz
min r3, r2, cb0[1]
mul r4, r3.wxyz, cb0[0].wzyx
cmp_relop(gt) r5, r4.wxyz_neg(rgba), v2.yzwx, v3.yxwz
cmp_relop(ge) r6, r5.zwxy, r0, r2.yzwx
cmp_relop(lt) r7, r6.wzyx_neg(rgba), r6, r4.wzyx
mul r8, r7, cb0[1]
max r9, r8.wxyz, r7.yzwx
mad r10, r9, v1, v3_neg(rgba)
mad r11, r10.wxyz, v3.wzyx, cb0[1].wxyz_neg(rgba)
mul r12, r11, cb0[1]
cmp_relop(ge) r13, r12.yxwz, r9.yxwz, r7.yzwx
mul r14, r13.yzwx_neg(rgba), v3.wxyz
min r15, r14.yxwz, r4.yxwz
mov o0, r12
mov o1, r13
mov o2, r14
mov o3, r15
end

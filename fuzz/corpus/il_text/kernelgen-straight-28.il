il_ps_2_0
; generated kernel: form straight, 28 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
min r0, cb0[1].yzwx, v0.wxyz_neg(rgba)
max r1, r0.wzyx, v0
add r2, r1.wxyz, r0.wzyx
max r3, r2.wzyx, r2_neg(rgba)
min r4, r3.zwxy_neg(rgba), r2.zwxy
mul r5, r4.zwxy, cb0[1].wxyz
add r6, r5.zwxy_neg(rgba), r5
mad r7, r6.wzyx, v2, v1
cmp_relop(ge) r8, r7, r7.yxwz, v2.zwxy_neg(rgba)
add r9, r8.zwxy, v1.yzwx
cmp_relop(gt) r10, r9.wxyz_neg(rgba), r7, r0.wxyz_neg(rgba)
mad r11, r10.wxyz, cb0[0].zwxy, r9.wxyz_neg(rgba)
mad r12, r11.zwxy, v0.wxyz, r4_neg(rgba)
max r13, r12.wzyx, r5.yzwx
max r14, r13, r6.yzwx
mad r15, r14.yxwz, cb0[1].wxyz, r0.wzyx
cmp_relop(le) r16, r15, r9.yzwx, r3_neg(rgba)
mul r17, r16.wzyx, cb0[1].zwxy
mul r18, r17.wxyz_neg(rgba), v3
max r19, r18.yxwz_neg(rgba), r12.yxwz_neg(rgba)
min r20, r19.zwxy, v3.wzyx
cmp_relop(lt) r21, r20_neg(rgba), r16, r18
cmp_relop(lt) r22, r21_neg(rgba), r16.wxyz, r6.wzyx
max r23, r22.wzyx_neg(rgba), r21
mul r0, r23, r11.wzyx
cmp_relop(lt) r1, r0.wzyx, r13.wzyx, r1
cmp_relop(gt) r2, r1, r23.wzyx_neg(rgba), r20.zwxy_neg(rgba)
mad r3, r2.zwxy, r13.wxyz_neg(rgba), r6.zwxy
mov o0, r0
mov o1, r1
mov o2, r2
mov o3, r3
end

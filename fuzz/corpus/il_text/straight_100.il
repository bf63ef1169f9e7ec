il_ps_2_0
; generated kernel: form straight, 100 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
min r0, cb0[1].yzwx, v3_neg(rgba)
add r1, r0.yxwz, v1
min r2, r1.zwxy, r0.yxwz
add r3, r2, r1
cmp_relop(lt) r4, r3, r3.zwxy, r2.wzyx_neg(rgba)
max r5, r4.yzwx, v2.wzyx
cmp_relop(gt) r6, r5.zwxy, r5.zwxy, v3.wzyx
max r7, r6.yzwx, r1.yxwz
mul r8, r7.zwxy, r7.wxyz
min r9, r8.yxwz_neg(rgba), r1.zwxy
cmp_relop(ge) r10, r9.yzwx, v3.wzyx, r5.yxwz
cmp_relop(ge) r11, r10.wxyz, r10.yxwz_neg(rgba), r5
cmp_relop(lt) r12, r11, r5.zwxy_neg(rgba), r3
cmp_relop(ge) r13, r12.zwxy_neg(rgba), r9, r3.zwxy
cmp_relop(gt) r14, r13.yxwz, r12.zwxy, r4.wzyx
cmp_relop(ge) r15, r14, r7_neg(rgba), r11
add r16, r15, r9_neg(rgba)
min r17, r16, r4
min r18, r17.wzyx_neg(rgba), r16
add r19, r18.yxwz, r18.yxwz
mul r20, r19, r6.yzwx
add r21, r20, r18.zwxy
cmp_relop(le) r22, r21.wzyx, r14, r16.yzwx
mad r23, r22.wzyx, r2_neg(rgba), r15.wzyx
mad r0, r23.zwxy, r18, r12.wxyz
cmp_relop(le) r1, r0.yzwx, r18_neg(rgba), r0.wzyx
cmp_relop(ge) r2, r1.zwxy, r7_neg(rgba), r23.wxyz
max r3, r2, r22
add r4, r3.yzwx_neg(rgba), r21.yxwz
min r5, r4, r17.wxyz
max r6, r5.wxyz_neg(rgba), r14.yzwx
mul r7, r6.wzyx, r9.wzyx_neg(rgba)
cmp_relop(gt) r8, r7.yzwx, r12.zwxy, r5_neg(rgba)
min r9, r8.yzwx, r9.yxwz
cmp_relop(le) r10, r9.yzwx, r1, r18
mul r11, r10.yzwx, r12
mul r12, r11.yxwz, r20.yzwx
max r13, r12.wzyx, r8.wzyx
mad r14, r13.yxwz, r14.wxyz_neg(rgba), r16.wzyx
add r15, r14.wzyx, r2.wxyz
max r16, r15.yzwx, r0.zwxy
mad r17, r16.wzyx, r18, r0
min r18, r17, r20
max r19, r18.wxyz, r5.yzwx_neg(rgba)
mad r20, r19, r10.zwxy, r17_neg(rgba)
max r21, r20.wxyz_neg(rgba), r15.wxyz
add r22, r21, r18.yxwz
cmp_relop(gt) r23, r22_neg(rgba), r10.wzyx, r18
min r0, r23.wzyx, r3.yzwx
cmp_relop(gt) r1, r0, r22, r12_neg(rgba)
cmp_relop(gt) r2, r1, r5.yxwz, r8.zwxy
mad r3, r2, r10, r3.yzwx
add r4, r3.wzyx_neg(rgba), r2.wxyz
min r5, r4_neg(rgba), r17.yxwz
max r6, r5.wxyz, r2_neg(rgba)
cmp_relop(ge) r7, r6.wzyx, r13, r15.wzyx
add r8, r7.zwxy, r15.wzyx
min r9, r8.yxwz, r18.wxyz
mad r10, r9, r9.wzyx, r16.yzwx
mad r11, r10.yzwx, r0_neg(rgba), r2.zwxy
mul r12, r11, r7
mad r13, r12.wzyx, r13, r13.yzwx_neg(rgba)
min r14, r13.yzwx_neg(rgba), r15.wxyz
cmp_relop(ge) r15, r14.wzyx, r8.wxyz, r10.zwxy
mad r16, r15.wzyx, r9, r6.wxyz
mul r17, r16_neg(rgba), r0.yzwx
max r18, r17.wxyz_neg(rgba), r8.yzwx_neg(rgba)
mad r19, r18_neg(rgba), r9.wxyz_neg(rgba), r7
max r20, r19_neg(rgba), r14.zwxy
mul r21, r20.yzwx, r8.wxyz
add r22, r21.zwxy, r5
add r23, r22.zwxy, r0.wxyz
mul r0, r23.wzyx_neg(rgba), r7
cmp_relop(lt) r1, r0, r8, r4
mad r2, r1.wzyx, r2.zwxy, r18
mul r3, r2.yzwx, r7.yzwx
mad r4, r3, r8.zwxy, r5_neg(rgba)
cmp_relop(le) r5, r4.zwxy, r8.yxwz, r23.wxyz
mad r6, r5, r7.zwxy, r15.wxyz
mad r7, r6.yzwx, r9.yxwz, r10
cmp_relop(lt) r8, r7.zwxy, r15.wzyx, r18.wxyz_neg(rgba)
add r9, r8, r9.zwxy
mul r10, r9, r18_neg(rgba)
cmp_relop(lt) r11, r10.yxwz, r11_neg(rgba), r11.yzwx
mul r12, r11, r9.yxwz
cmp_relop(le) r13, r12.wzyx_neg(rgba), r13.yzwx, r15.zwxy
max r14, r13.yzwx, r1.yxwz_neg(rgba)
cmp_relop(le) r15, r14.yzwx, r0_neg(rgba), r5.wzyx
max r16, r15_neg(rgba), r8.yxwz
mul r17, r16.yxwz, r9.yzwx_neg(rgba)
cmp_relop(le) r18, r17.yxwz, r5.yxwz, r5
mul r19, r18, r5.zwxy
add r20, r19.yzwx, r2
cmp_relop(ge) r21, r20.wzyx, r14.wzyx, r1
mad r22, r21.zwxy, r16_neg(rgba), r5
cmp_relop(le) r23, r22.yxwz, r9, r21.yzwx
mul r0, r23.yxwz_neg(rgba), r8.wxyz_neg(rgba)
min r1, r0.yxwz, r1
mul r2, r1.zwxy_neg(rgba), r23.wzyx
add r3, r2.yxwz, r18.wxyz_neg(rgba)
mov o0, r0
mov o1, r1
mov o2, r2
mov o3, r3
end

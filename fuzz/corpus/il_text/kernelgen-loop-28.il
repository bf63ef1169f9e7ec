il_ps_2_0
; generated kernel: form loop, 28 arithmetic instructions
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
mul r0, cb0[1].wzyx, v3
add r1, r0_neg(rgba), v2_neg(rgba)
min r2, r1.zwxy_neg(rgba), v3
mad r3, r2, cb0[1], r0.yxwz
min r4, r3.wxyz, r1.zwxy_neg(rgba)
mul r5, r4.zwxy, cb0[1]
min r6, r5.wxyz, r1.wzyx_neg(rgba)
add r7, r6.wxyz_neg(rgba), r3.zwxy
mul r8, r7_neg(rgba), cb0[0].wzyx
mul r9, r8, cb0[1].wzyx_neg(rgba)
max r10, r9.zwxy, r4.zwxy_neg(rgba)
mul r11, r10.yxwz_neg(rgba), v0.yxwz
mul r12, r11.wxyz_neg(rgba), v3_neg(rgba)
max r13, r12, r0.yxwz
cmp_relop(gt) r14, r13.wxyz_neg(rgba), r9.wxyz, r1.zwxy_neg(rgba)
mul r15, r14.wzyx, v0
max r16, r15_neg(rgba), r6_neg(rgba)
mad r17, r16, r0.zwxy, r8.wxyz
min r18, r17.zwxy_neg(rgba), r1.yxwz
cmp_relop(ge) r19, r18, r2.zwxy, r16.wxyz
add r20, r19.yxwz, r17.wzyx
min r21, r20.yxwz_neg(rgba), r10.wzyx
min r22, r21_neg(rgba), r20.wxyz
cmp_relop(ge) r23, r22.yzwx, r13_neg(rgba), r18.yxwz
mov r24, l0.xxxx
whileloop
  add r24, r24, l0.yyyy
  breakc_relop(gt) r24.x, l0.z
  min r0, r23.wzyx, r3
  max r1, r0.yzwx, r11
  min r2, r1_neg(rgba), r17.wxyz
  breakc_relop(ge) r22.y, r23.x
  min r3, r2.wzyx, r5
endloop
mov o0, r0
mov o1, r1
mov o2, r2
mov o3, r3
end

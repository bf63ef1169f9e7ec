il_ps_2_0
; generated kernel: form ifelse, 28 arithmetic instructions
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_output_generic o1
dcl_output_generic o2
dcl_output_generic o3
dcl_cb cb0[2]
add r0, cb0[1], v3.wzyx
cmp_relop(lt) r1, r0.yzwx_neg(rgba), r0, v1.wzyx
add r2, r1.zwxy_neg(rgba), v1
max r3, r2, r2
mad r4, r3_neg(rgba), cb0[0], r2.wzyx_neg(rgba)
max r5, r4, r1.wzyx
cmp_relop(lt) r6, r5.zwxy_neg(rgba), r2.zwxy, r3_neg(rgba)
mad r7, r6.zwxy, cb0[0].yzwx, v2.yxwz_neg(rgba)
cmp_relop(lt) r8, r7_neg(rgba), r1.zwxy, r3.wxyz
mul r9, r8.wxyz_neg(rgba), r1
mad r10, r9, v1, v3
mul r11, r10_neg(rgba), cb0[1].wxyz
max r12, r11.zwxy_neg(rgba), v1_neg(rgba)
mul r13, r12, r0
mul r14, r13.yzwx, cb0[0]_neg(rgba)
mad r15, r14.zwxy, cb0[0].yxwz_neg(rgba), v3.yxwz
max r16, r15.wxyz, r9.wxyz_neg(rgba)
cmp_relop(le) r17, r16.wzyx, r3.wxyz, r16
add r18, r17.wzyx, r4.wxyz_neg(rgba)
min r19, r18, v3
mad r20, r19.zwxy, v3, r6.zwxy
add r21, r20, r1.yxwz
min r22, r21.zwxy, r6.zwxy
min r23, r22.wxyz_neg(rgba), r12.zwxy
ifc_relop(ge) r21.x, r12.z
  mad r0, r23.zwxy_neg(rgba), r1.zwxy, r13
  mad r1, r0.yzwx, r13, r0.wzyx
else
  max r0, r23, r10.yxwz
  add r1, r0, r22.wxyz
endif
mov o0, r22
mov o1, r23
mov o2, r0
mov o3, r1
end

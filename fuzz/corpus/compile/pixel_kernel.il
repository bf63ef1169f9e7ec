il_ps_2_0
; a pixel kernel touching most operand forms
dcl_input_interp(linear) v0
dcl_output_generic o0
dcl_resource_id(0)_type(2d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)
dcl_cb cb0[4]
dcl_literal l0, 1, 2, 3, 4
sample_resource(0)_sampler(0) r0, v0.xyxx
mul_sat r1.xy, r0, cb0[1]
mad r1, r1_neg(r), cb0[a0.x+2], l0
ifc_relop(lt) r1.x, r0.y
  mov r1.x_z, cb0[r0.x+1].y
else
  breakc_relop(eq) r0, r1
endif
mov o0, r1
end

il_ps_2_0
dcl_input_interp(linear) v0
dcl_resource_id(0)_type(2d)_fmtx(float)
sample_resource(0)_sampler(0)_aoffimmi(1,2,3) r0.xy_w, v0.xyxx_abs
mad_sat r1, r0_neg(rg), cb0[a0.x+2], c[r2.y+1][3]
def c0, 1, .5, 0x10, -2e3
ifc_relop(lt) r1.x, r0.y
; comment
endif
dclpi_x(*)_y(-) v1
end

il_ps_2_0
dcl_resource_id(0)_type(2d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)
dcl_input_interp(linear) v0
dcl_output_generic o0
sample_resource(0)_sampler(0) r0, v0
mov o0, r0
mov oDepth, r0.x
end

il_ps_2_0
dcl_input_generic_interp(linear) v0.xy
mov oC0, v0
end

il_ps_2_0
dcl_input_generic_interp(linear) v0.xy
dcl_input_generic_interp(constant) v1.z
add r0, v0, v1
mov oC0, r0
end

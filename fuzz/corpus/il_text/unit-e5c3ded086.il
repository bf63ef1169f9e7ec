il_ps_2_0
dcl_input_interp(linear) v0
dcl_input_interp(linear_centroid) v1
dcl_input_interp(linear_noperspective) v2
add r0, v0, v1
add oC0, r0, v2
end

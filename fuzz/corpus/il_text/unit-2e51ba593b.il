il_ps_2_0
dcl_input_generic_interp(linear) v0
dcl_output_generic o0
exp r2.x, v0.z
sqrt r2.y, v0.w
add r3, r2.xxxx, r2.yyyy
mov o0, r3
end

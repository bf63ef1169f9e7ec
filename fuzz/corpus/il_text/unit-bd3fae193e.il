il_ps_2_0
dcl_input_generic_interp(linear) v0
dcl_output_generic o0
mov r0.x, v0.y
mov r0.y, v0.z
mov r0.zw, v0.xxxw
mov o0, r0
end

il_ps_2_0
dcl_input_generic v0
dcl_input_generic v1
mov oC0, v0
end

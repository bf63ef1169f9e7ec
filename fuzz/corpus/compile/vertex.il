il_vs_2_0
dcl_input_position v0
dcl_output_position o0
mov o0, v0
end

il_vs_2_0
dcl_output_position o0
mov o0, r0
end

il_vs_2_0
dcl_output_generic o0
mov o0, r0
end

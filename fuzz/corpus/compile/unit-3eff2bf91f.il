il_vs_2_0
dcl_output_generic o1
mov o1, r1
end

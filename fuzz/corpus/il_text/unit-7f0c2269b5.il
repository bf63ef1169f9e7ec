il_vs_2_0
dcl_output_position o0
dcl_output_generic o1
dcl_output_generic o2
mov o0, r0
mov o1, r1
mov o2, r2
end

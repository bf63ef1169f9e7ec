il_vs_2_0
dcl_output_generic o2
dcl_output_generic o3
dcl_output_generic o4
mov o[a0.x+2], r1
end

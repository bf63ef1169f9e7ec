il_ps_2_0
dcl_output_generic o0
dcl_indexed_temp_array x0[4]
mov x0[1], r0
mov o0, x0[1]
end

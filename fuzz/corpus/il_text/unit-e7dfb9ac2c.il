il_ps_2_0
dcl_indexed_temp_array x0[4]
dcl_indexed_temp_array x2[16]
end

il_gs_2_0
dcl_max_output_vertex_count(4)
emit
emit
end

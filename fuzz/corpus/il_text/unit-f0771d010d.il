il_gs_2_0
dcl_output_position o0
dcl_output_generic o3.xy
end

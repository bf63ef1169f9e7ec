il_ps_2_0
add_x2_sat r0.x, r1, r2
end

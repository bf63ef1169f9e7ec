il_ps_2_0
add g[3].xy, r1, r2
end

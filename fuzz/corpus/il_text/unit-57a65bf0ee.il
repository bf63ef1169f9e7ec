il_ps_2_0
dp4 r0.xy_w, r1, r2
end

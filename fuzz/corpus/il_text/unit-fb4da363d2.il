il_ps_2_0
iadd r0, r1_neg(g), r2
end

il_ps_2_0
mul_ieee r0, r1, r2
mad_ieee r3, r1, r2, r4
max_ieee r5, r1, r2
end

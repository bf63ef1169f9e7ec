il_ps_2_0
mul r0, r2.yxzw, r1
end

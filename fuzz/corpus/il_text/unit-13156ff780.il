il_ps_2_0
mul r0, c3.yxzw, r1
end

il_cs_2_0
mov g[0], r0
mov p[1], r1
end

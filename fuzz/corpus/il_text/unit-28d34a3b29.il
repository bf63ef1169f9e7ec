il_ps_2_0
mov oC1, r0
mov o0, r1
end

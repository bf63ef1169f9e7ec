il_ps_2_0
mov oC0, r0
mov oC1.w, r1
end

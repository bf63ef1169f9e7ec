il_ps_2_0
mov oC0.x_zw, r0
end

il_ps_2_0
transpose r2, r4
end

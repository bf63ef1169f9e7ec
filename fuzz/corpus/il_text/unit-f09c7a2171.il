il_ps_2_0
dcl_cb cb1[a0.x]
end

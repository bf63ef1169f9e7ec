il_ps_2_0
dcl_cb cb2[4097]
end

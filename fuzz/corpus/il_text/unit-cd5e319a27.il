il_ps_2_0
ifc_relop(gt) r0, r1
endif
end

il_ps_2_0
ifc_relop(gt) r0, r1
ifc_relop(gt) r1, r5
mov r2, r3
endif
endif
end

il_ps_2_0
mov r3, r3
ifc_relop(gt) r0, r1
mov r2, r3
else
mov r2, r4
endif
mov oC0, r2
end

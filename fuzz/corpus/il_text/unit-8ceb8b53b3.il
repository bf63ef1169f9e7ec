il_ps_2_0
mov r2, r4
ifc_relop(eq) r0, r1
mov r2, r3
endif
mov oC0, r2
end

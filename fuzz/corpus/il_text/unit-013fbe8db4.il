il_ps_2_0
whileloop
add r1, r1, r9
breakc_relop(ge) r1, r7
ifc_relop(lt) r1, r6
continue
endif
add r2, r2, r9
endloop
mov oC0, r2
end

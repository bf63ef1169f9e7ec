il_ps_2_0
whileloop
add r1, r1, r9
mov r2, r8
whileloop
add r2, r2, r9
add r3, r3, r9
breakc_relop(ge) r2, r7
endloop
breakc_relop(ge) r1, r6
endloop
mov oC0, r3
end

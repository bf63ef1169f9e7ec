il_gs_2_0
mov r0, r1
emit
mov r2, r3
end

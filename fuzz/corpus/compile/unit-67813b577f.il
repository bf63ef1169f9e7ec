il_ps_2_0
ifnz r0.z
mov r2, r3
endif
end

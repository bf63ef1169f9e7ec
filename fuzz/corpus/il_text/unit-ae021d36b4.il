il_cs_2_0
mov r0, vtid
mov r1, vatid
mov r2, vtgroupid
end

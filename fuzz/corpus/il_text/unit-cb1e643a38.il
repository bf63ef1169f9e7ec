il_vs_2_0
dcl_input_usage(vertexid) v0
dcl_input_usage(instanceid) v1
dcl_input_generic v2
mov r0, v0
mov r1, v1
mov r2, v2
end

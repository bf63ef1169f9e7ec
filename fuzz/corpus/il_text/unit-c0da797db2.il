il_ps_2_0
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
